// The doctype and the document element's markup.
(() => {
    let markup = '';
    if (document.doctype) {
        markup = new XMLSerializer().serializeToString(document.doctype);
    }
    if (document.documentElement) {
        markup += document.documentElement.outerHTML;
    }
    return markup;
})()
