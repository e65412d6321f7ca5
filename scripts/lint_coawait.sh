#!/usr/bin/env bash
# Two coroutine pitfalls of this toolchain that compile cleanly and fail at run time:
#
# 1. g++ 12 miscompiles a co_await inside a condition (if/while/switch, ?:, &&, ||, !): when the
#    awaited task really suspends, it later resumes a frame that is gone and the program crashes.
#    Await into a local first:  const bool ready = co_await probe();  if (ready) ...
#
# 2. QCoro 0.8's Task<T>::return_value(U&&) moves from any non-const lvalue, so
#    `co_return member_;` empties the member. Return a copy:  co_return QString(member_);
#
# 3. A QCoro awaitable that is not ours (qCoro(signal), QCoro::sleepFor, the qcoro headers other
#    than qcorotask.h) resumes the task without its cancellation token, so a Stop no longer reaches
#    the waits after it. Outside src/ui/ (whose tasks own no token), await a signal with
#    async::Pending<T>::next_signal(sender, &Sender::signal) instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
status=0
# `code_only` blanks string literals first, so a "?" or "&&" inside a text is not an operator.
check() {
    local what=$1 pattern=$2 exempt=${3:-^$} code_only=${4:-} hits
    if hits=$(grep -rnE "$pattern" --include='*.cpp' --include='*.h' src tests sandbox bench 2>/dev/null |
              grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' | grep -vE "$exempt" |
              if [ -n "$code_only" ]; then
                  sed -E 's/"([^"\\]|\\.)*"/""/g' | grep -E "$pattern"
              else
                  cat
              fi); then
        echo "$what (see $0 for why):"
        echo "$hits"
        status=1
    fi
}
check "co_await inside a condition" \
    '(\b(if|while|switch)[[:space:]]*\([^;]*co_await)|(([?!]|&&|\|\|)[[:space:]]*co_await)|(co_await[^;]*(&&|\|\||[?]))' \
    '^$' code_only
check "co_return of a data member (moved from by QCoro)" \
    '\bco_return[[:space:]]+(this->[A-Za-z_][A-Za-z0-9_]*|[A-Za-z_][A-Za-z0-9_]*_)[[:space:]]*;'
# Any qcoro header but the task's: qcoro/qcoroX.h or <QCoroX> where X is not "task"/"Task".
check "QCoro awaitable that drops the task's token, outside src/ui/" \
    '(\bqCoro[[:space:]]*\()|(\bQCoro::(sleepFor|sleepUntil|waitFor|connect)\b)|(#[[:space:]]*include[[:space:]]*[<"](qcoro/qcoro([^t.]|t[^a])[a-z]*\.h|(qcoro/)?QCoro([^T]|T[^a])[A-Za-z]*>))' \
    '^src/ui/'
[ $status -eq 0 ] && echo "coroutine source checks passed"
exit $status
