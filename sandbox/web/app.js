'use strict';
// Every page of the local marketplace is rendered here from the server's JSON, the way a
// component framework renders a client-side site: the server sends an empty shell, the content
// appears after the data requests, and inputs are controlled by component state.
(() => {
  const SIGN_IN = '/student-auth-wizard?authOption=sign-in';
  const PIXEL = 'data:image/gif;base64,R0lGODlhAQABAAAAACH5BAEKAAEALAAAAAABAAEAAAICTAEAOw==';
  const root = document.getElementById('root');
  let ui = {drop_keys: {}, poll_ms: 0, bid_form_delay_ms: 300, renames: {}};
  let me = null;

  // A class name or name attribute as the scenario's renamed fault has it.
  function renamed(v) {
    return Object.prototype.hasOwnProperty.call(ui.renames, v) ? ui.renames[v] : v;
  }

  function h(tag, props, ...kids) {
    const el = document.createElement(tag);
    for (const [key, value] of Object.entries(props || {})) {
      if (value === null || value === undefined || value === false) continue;
      if (key === 'class') {
        el.className = String(value).split(' ').map(renamed).join(' ');
      } else if (key === 'name') el.setAttribute('name', renamed(String(value)));
      else if (key.startsWith('on')) el.addEventListener(key.slice(2), value);
      else el.setAttribute(key, value === true ? '' : String(value));
    }
    for (const kid of kids.flat()) {
      if (kid === null || kid === undefined || kid === false) continue;
      el.append(kid instanceof Node ? kid : document.createTextNode(String(kid)));
    }
    return el;
  }

  async function api(method, url, body) {
    const options = {method, credentials: 'same-origin', cache: 'no-store', headers: {}};
    if (body !== undefined) {
      options.headers['Content-Type'] = 'application/json';
      options.body = JSON.stringify(body);
    }
    const response = await fetch(url, options);
    let data = null;
    try {
      data = await response.json();
    } catch (e) {
      data = null;
    }
    return {ok: response.ok, status: response.status, data: data || {}};
  }

  // A controlled input. The component's state is the truth: a value written by script moves the
  // value tracker along with it, so a synthetic input event that follows finds nothing new and is
  // ignored, while typed keys and inserted text change the value natively and are taken. A field
  // named in ui.drop_keys loses every Nth typed character until it first loses focus.
  function controlled(el, onChange) {
    const native = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value');
    let tracked = native.get.call(el);
    let committed = tracked;
    Object.defineProperty(el, 'value', {
      configurable: true,
      get() {
        return native.get.call(el);
      },
      set(v) {
        tracked = String(v);
        native.set.call(el, v);
      },
    });
    const every = ui.drop_keys[el.name] || 0;
    let lossy = every > 0;
    let typed = 0;
    el.addEventListener('blur', () => {
      if (typed > 0) lossy = false;
    });
    el.addEventListener('input', (ev) => {
      const now = native.get.call(el);
      if (now === tracked) return;
      if (lossy && String(ev.inputType || '').startsWith('insert')) {
        typed += 1;
        if (typed % every === 0) {
          el.value = committed;
          return;
        }
      }
      tracked = now;
      committed = now;
      onChange(now);
    });
    return {
      set(v) {
        committed = String(v);
        el.value = v;
        onChange(committed);
      },
    };
  }

  function header() {
    const nav = me.username
      ? [h('a', {class: 'css-navlink', href: '/dashboard'}, 'Dashboard'),
         h('span', {class: 'css-1p4typ0'}, me.username)]
      : [h('a', {class: 'css-navlink', href: SIGN_IN}, 'Sign in')];
    return h('header', {class: 'css-topbar'},
      h('a', {class: 'css-logo', href: '/'}, 'Quillory'),
      h('nav', {class: 'css-nav'}, nav));
  }

  function mount(...nodes) {
    root.replaceChildren(header(), h('main', {class: 'css-main'}, nodes));
  }

  function listEntry(q) {
    return h('li', {class: 'css-1akjli9'},
      h('div', {class: 'css-rynmg9'}, h('span', {class: 'css-1xv4m3y'}, q.time_text)),
      h('a', {class: 'bold-hover css-1xxbh89', href: q.url}, q.title),
      h('div', {class: 'css-1xdkgw4'},
        h('span', null, h('a', {class: 'css-0', href: '/fields/' + q.subject_path}, q.subject))),
      h('div', {class: 'css-1qj8kn1'}, h('span', {class: 'bold-hover'}, q.bid_count), ' bids'),
      h('div', {class: 'css-qprice'}, 'Budget ', q.price_text),
      h('div', {class: 'css-qclient'}, q.listing_posted_by ? 'Posted by ' : null,
        h('a', {class: 'css-memberlink', href: '/member/' + encodeURIComponent(q.client)},
          q.client)));
  }

  function questionList(data, heading) {
    const items = data.questions.map(listEntry);
    if (!items.length) items.push(h('li', {class: 'css-qempty'}, 'No open questions right now.'));
    return h('section', {class: 'css-qsection'},
      h('h1', {class: 'css-pagetitle'}, heading),
      h('ul', {class: 'css-qlist', style: data.hidden ? 'display: none' : null}, items));
  }

  async function home() {
    const res = await api('GET', '/api/questions');
    document.title = 'Open questions | Quillory';
    mount(questionList(res.data, 'Open questions'));
  }

  async function field() {
    const path = location.pathname.replace(/^\/fields\//, '');
    const res = await api('GET', '/api/questions?field=' + encodeURIComponent(path));
    document.title = 'Questions in ' + path + ' | Quillory';
    mount(questionList(res.data, 'Questions in ' + decodeURIComponent(path)));
  }

  function signIn() {
    let username = '';
    let password = '';
    const user = h('input', {id: 'username', name: 'forms.user.username', type: 'text',
      autocomplete: 'username'});
    const pass = h('input', {id: 'password', name: 'forms.user.password', type: 'password',
      autocomplete: 'current-password'});
    controlled(user, (v) => { username = v; });
    controlled(pass, (v) => { password = v; });
    const slot = h('div', {class: 'css-formslot'});
    const button = h('button', {type: 'submit', class: 'primaryBtn css-1a0jw3e'}, 'Sign in');
    let busy = false;
    const form = h('form', {class: 'css-signin', novalidate: true, onsubmit: async (ev) => {
      ev.preventDefault();
      if (busy) return;
      busy = true;
      button.disabled = true;
      slot.replaceChildren();
      try {
        const res = await api('POST', '/api/session', {username, password});
        if (res.ok) {
          location.assign(res.data.next || '/dashboard');
          return;
        }
        if (res.status === 401) {
          slot.append(h('div', {class: 'css-1exhxl2', role: 'alert'}, res.data.error));
        } else {
          slot.append(h('div', {class: 'error-message', role: 'alert'},
            res.data.error || 'Something went wrong. Please try again.'));
        }
      } catch (e) {
        slot.append(h('div', {class: 'error-message', role: 'alert'},
          'Something went wrong. Please try again.'));
      }
      busy = false;
      button.disabled = false;
    }},
    h('label', {class: 'css-label', for: 'username'}, 'Username or email'), user,
    h('label', {class: 'css-label', for: 'password'}, 'Password'), pass,
    slot, button);
    document.title = 'Sign in | Quillory';
    mount(h('div', {class: 'css-authcard'}, h('h1', {class: 'css-pagetitle'}, 'Sign in'), form));
  }

  function dashboard() {
    if (!me.username) {
      location.replace(SIGN_IN);
      return;
    }
    document.title = 'Dashboard | Quillory';
    mount(h('h1', {class: 'css-pagetitle'}, 'Welcome back, ' + me.username),
      h('p', null, h('a', {href: '/'}, 'Browse open questions')));
  }

  // The "Sponsor your Bid!" button with its pop-over: price, Pay, then Yes to confirm.
  function sponsorButton(questionId, onSponsored) {
    let popover = null;
    const close = () => {
      if (popover) popover.remove();
      popover = null;
    };
    const confirmStep = (body, amountText) => {
      const decide = async (yes) => {
        const res = await api('POST', '/api/questions/' + questionId + '/sponsor/confirm',
          {confirm: yes});
        close();
        if (yes && res.ok) onSponsored();
      };
      body.replaceChildren(h('form', {class: 'css-sponsorconfirm', novalidate: true,
        onsubmit: (ev) => { ev.preventDefault(); decide(true); }},
      h('p', null, 'Pay $' + amountText + ' to show this bid first?'),
      h('input', {type: 'submit', class: 'primaryBtn css-70hzy6', value: 'Yes'}),
      h('button', {type: 'button', class: 'css-popcancel', onclick: () => decide(false)}, 'No')));
    };
    const payStep = (body) => {
      let amount = '';
      const input = h('input', {name: 'teacher.forms.bid.sponsoredPrice', type: 'text',
        inputmode: 'decimal', autocomplete: 'off'});
      controlled(input, (v) => { amount = v; });
      const slot = h('div', {class: 'css-popslot'});
      let busy = false;
      body.replaceChildren(h('form', {class: 'css-sponsorform', novalidate: true,
        onsubmit: async (ev) => {
          ev.preventDefault();
          if (busy) return;
          busy = true;
          slot.replaceChildren();
          const res = await api('POST', '/api/questions/' + questionId + '/sponsor', {amount});
          busy = false;
          if (res.ok && res.data.ask_confirmation === false) {
            body.replaceChildren(h('p', {class: 'css-popwait'}, 'Processing your payment\u2026'));
          } else if (res.ok) confirmStep(body, res.data.amount);
          else slot.append(h('div', {class: 'css-t9gqi', role: 'alert'}, res.data.error));
        }},
      h('h3', null, 'Sponsor your bid'),
      h('p', null, 'Sponsored bids are listed first for the client.'),
      h('label', {class: 'css-label'}, 'Sponsored price ($)', input),
      h('input', {type: 'submit', class: 'primaryBtn css-70hzy6', value: 'Pay'}),
      h('button', {type: 'button', class: 'css-popcancel', onclick: close}, 'Cancel')), slot);
    };
    return h('button', {type: 'button', class: 'primaryBtn css-2ishhi', onclick: () => {
      if (popover) return;
      setTimeout(() => {
        const body = h('div', {class: 'Popover-body'});
        popover = h('div', {class: 'Popover css-popover', role: 'dialog'}, body);
        payStep(body);
        document.body.append(popover);
      }, 150);
    }}, 'Sponsor your Bid!');
  }

  function icon(name, lazy) {
    const address = '/static/icons/' + name + '.svg';
    return lazy
      ? h('img', {class: 'css-icon', alt: '', src: PIXEL, 'data-src': address})
      : h('img', {class: 'css-icon', alt: '', src: address});
  }

  function labelled(text, input) {
    return h('div', {class: 'css-field'}, h('label', {class: 'css-label'}, text, input));
  }

  async function question() {
    const id = (location.pathname.match(/-(\d+)\/?$/) || [])[1] || '';
    const res = await api('GET', '/api/questions/' + id);
    if (!res.ok) {
      notFound();
      return;
    }
    const q = res.data;
    let bid = q.my_bid;
    let sponsored = q.sponsored;
    let formOpen = false;
    document.title = q.title + ' | Quillory';

    const crumbs = [h('a', {href: '/'}, 'Home')];
    for (const s of q.subjects) crumbs.push(' / ', h('a', {href: '/fields/' + s.path}, s.name));
    const meta = [];
    if (q.deadline || q.deadline_text) {
      meta.push(h('li', {class: 'css-y8sxh5'}, icon('date', q.lazy_icons),
        q.deadline ? h('time', {datetime: q.deadline}, q.deadline_text)
          : h('span', null, q.deadline_text)));
    }
    meta.push(h('li', {class: 'css-y8sxh5'}, q.money_icon ? icon('money', q.lazy_icons) : null,
      h('span', {class: 'css-price'}, q.detail_price_text)));
    let client = null;
    if (q.client_display === 'element') {
      client = h('div', {class: 'css-qclient'}, 'Posted by ', h('b', {class: 'css-1sgamer'},
        q.client));
    } else if (q.client_display === 'text') {
      client = h('div', {class: 'css-qclient'}, 'Posted by ' + q.client);
    }

    const actions = h('div', {class: 'css-actions'});
    const formArea = h('div', {class: 'css-bidarea'});
    // Like a component framework's reconciliation, a re-render keeps the nodes that stay.
    let gotoBid = null;
    const renderActions = () => {
      const kids = [];
      if (!me.username) {
        kids.push(h('a', {class: 'css-navlink', href: SIGN_IN}, 'Sign in to bid'));
      } else if (bid) {
        gotoBid = gotoBid || h('a', {class: 'css-gotobid', href: '/tutor/bids/' + q.id},
          h('span', {class: 'primaryBtn css-1y8hzuz'}, 'Goto bid (placed)'));
        kids.push(gotoBid);
      } else {
        kids.push(h('button', {type: 'button', class: 'primaryBtn css-1y8hzuz',
          onclick: openForm}, 'Place Bid'));
      }
      if (bid && sponsored) kids.push(h('span', {class: 'css-sponsoredtag'}, 'Sponsored'));
      else if (bid && q.sponsor_button) {
        kids.push(sponsorButton(q.id, () => { sponsored = true; renderActions(); }));
      }
      actions.replaceChildren(...kids);
    };
    const renderForm = () => {
      let payNow = '';
      let payLater = '';
      const now = h('input', {name: 'teacher.forms.bid.payNow', type: 'text',
        inputmode: 'decimal', autocomplete: 'off'});
      const later = h('input', {name: 'teacher.forms.bid.payWhenDone', type: 'text',
        inputmode: 'decimal', autocomplete: 'off'});
      controlled(now, (v) => { payNow = v; });
      controlled(later, (v) => { payLater = v; });
      const slot = h('div', {class: 'css-formslot'});
      let busy = false;
      const submit = async (ev) => {
        ev.preventDefault();
        if (busy) return;
        busy = true;
        slot.replaceChildren();
        // At once, before the request: the title is what a verification check reads first.
        if (q.sending_title) document.title = q.sending_title;
        const res = await api('POST', '/api/questions/' + q.id + '/bids',
          {pay_now: payNow, pay_when_done: payLater});
        busy = false;
        if (!res.ok) {
          slot.append(h('div', {class: 'css-formerror', role: 'alert'}, res.data.error));
          return;
        }
        if (res.data.confirmation === 'address_change') {
          location.assign(res.data.redirect);
          return;
        }
        if (res.data.confirmation === 'sign_in') {
          location.assign(SIGN_IN);
          return;
        }
        if (res.data.confirmation === 'off_site') {
          location.assign('about:blank');
          return;
        }
        if (res.data.confirmation === 'form_hidden') {
          bid = res.data.bid;
          formOpen = false;
          formArea.replaceChildren();
          renderActions();
        } else if (res.data.confirmation === 'success_message') {
          bid = res.data.bid;
          slot.append(h('div', {class: 'success-message', role: 'status'},
            'Your bid has been placed.'));
          renderActions();
        }
      };
      formArea.replaceChildren(h('form', {class: 'css-kvvevt', novalidate: true,
        onsubmit: submit},
      h('h2', {class: 'css-formtitle'}, 'Your bid'),
      labelled('Pay now ($)', now),
      labelled('Pay when done ($)', later),
      slot,
      q.bid_form === 'no_submit' ? null
        : h('input', {class: 'css-oeplyp', type: 'submit', value: 'Place Bid'})));
    };
    function openForm() {
      if (formOpen || q.bid_form === 'never') return;
      formOpen = true;
      setTimeout(renderForm, ui.bid_form_delay_ms);
    }

    renderActions();
    mount(h('div', {id: 'breadcrumbs-list-container', class: 'css-crumbs'}, crumbs),
      h('h1', {id: 'question-title', class: 'css-1sy5kfv'}, q.title),
      h('ul', {class: 'css-qmeta'}, meta),
      client,
      h('div', {class: 'css-1lys3v9'}, q.description),
      actions,
      formArea);
  }

  async function bidPage() {
    const id = (location.pathname.match(/\/tutor\/bids\/(\d+)/) || [])[1] || '';
    const res = await api('GET', '/api/bids/' + id);
    if (res.status === 401) {
      location.replace(SIGN_IN);
      return;
    }
    document.title = 'Your bid | Quillory';
    if (!res.ok) {
      mount(h('h1', {class: 'css-pagetitle'}, 'Your bid'), h('p', null, res.data.error));
      return;
    }
    const b = res.data;
    let sponsored = b.sponsored;
    const actions = h('div', {class: 'css-actions'});
    const renderActions = () => {
      if (sponsored) actions.replaceChildren(h('span', {class: 'css-sponsoredtag'}, 'Sponsored'));
      else if (b.sponsor_button) {
        actions.replaceChildren(sponsorButton(b.question.id, () => {
          sponsored = true;
          renderActions();
        }));
      } else actions.replaceChildren();
    };
    renderActions();

    let conversation;
    if (!b.form) {
      conversation = h('p', {class: 'css-convloading'}, 'Loading conversation\u2026');
    } else {
      let text = '';
      let honest = false;
      let busy = false;
      const box = h('input', {type: 'checkbox', id: 'honesty'});
      if (b.honesty_box === 'ticked') {
        box.checked = true;
        honest = true;
      } else if (b.honesty_box === 'stuck') {
        box.addEventListener('click', (ev) => ev.preventDefault());
      }
      const area = h('textarea', {id: 'msg', name: 'message', rows: 5});
      const send = h('button', {type: 'button', class: 'css-15e5k6u', disabled: true},
        'Send message');
      const slot = h('div', {class: 'css-msgslot'});
      const update = () => {
        send.disabled = b.send_disabled || busy || !honest || !text.trim();
      };
      box.addEventListener('change', () => {
        honest = box.checked;
        update();
      });
      const field = controlled(area, (v) => {
        text = v;
        update();
      });
      send.addEventListener('click', async () => {
        if (send.disabled) return;
        busy = true;
        update();
        slot.replaceChildren();
        const r = await api('POST', '/api/bids/' + b.question.id + '/messages',
          {text, honesty: honest});
        busy = false;
        const outcome = r.ok ? r.data.outcome : '';
        if (outcome === 'sent') slot.append(h('span', {class: 'css-1nlx5vn'}, 'Message sent'));
        else if (outcome === 'sent_alt') {
          slot.append(h('span', {class: 'css-13pcplt'}, 'Your message has been delivered'));
        } else if (outcome === 'refused') {
          slot.append(h('p', {class: 'css-1ovg8uj'}, r.data.refusal_text));
        } else if (!r.ok) {
          slot.append(h('p', {class: 'css-msgerror'}, r.data.error));
        }
        if (outcome === 'sent' || outcome === 'sent_alt') field.set('');
        update();
      });
      conversation = h('div', {class: 'css-conversation'},
        h('h2', {class: 'css-formtitle'}, 'Message ' + b.client),
        h('label', {class: 'css-honesty', for: 'honesty'}, box,
          ' I will do this work myself and keep to the honour code.'),
        area, send, slot);
    }
    mount(h('h1', {class: 'css-pagetitle'}, 'Your bid'),
      h('p', null, h('a', {href: b.question.url}, b.question.title)),
      h('p', {class: 'css-bidamounts'}, 'Pay now $' + b.bid.pay_now + ', pay when done $' +
        b.bid.pay_when_done),
      actions, conversation);
  }

  async function member() {
    const name = decodeURIComponent(location.pathname.replace(/^\/member\//, ''));
    document.title = name + ' | Quillory';
    mount(h('h1', {class: 'css-pagetitle'}, name), h('p', null, 'Member since 2021.'));
  }

  function notFound() {
    document.title = 'Page not found | Quillory';
    mount(h('h1', {class: 'css-pagetitle'}, 'Page not found'),
      h('p', null, h('a', {href: '/'}, 'Back to the open questions')));
  }

  const views = {
    'home': home, 'sign-in': signIn, 'dashboard': dashboard, 'question': question,
    'bid': bidPage, 'field': field, 'member': member, 'not-found': notFound,
  };

  async function start() {
    const res = await api('GET', '/api/me?path=' + encodeURIComponent(location.pathname));
    me = res.data;
    ui = Object.assign(ui, me.ui || {});
    await (views[root.dataset.page] || notFound)();
    if (ui.poll_ms > 0) {
      setInterval(() => { fetch('/api/notifications', {cache: 'no-store'}).catch(() => {}); },
        ui.poll_ms);
    }
  }

  start();
})();
