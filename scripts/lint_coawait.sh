#!/usr/bin/env bash
# Two coroutine pitfalls of this toolchain that compile cleanly and fail at run time:
#
# 1. g++ 12 miscompiles a co_await inside a condition (if/while/switch, ?:, &&, ||, !): when the
#    awaited task really suspends, it later resumes a frame that is gone and the program crashes.
#    Await into a local first:  const bool ready = co_await probe();  if (ready) ...
#
# 2. Every coroutine is an async::Task, which owns its cancellation token and hands it to what it
#    awaits. A QCoro task or awaitable (QCoro::Task, qCoro(signal), QCoro::sleepFor, any qcoro
#    header) carries no token: a Stop would not reach its waits. Await a signal with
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
check "QCoro task or awaitable, which carries no cancellation token" \
    '(\bqCoro[[:space:]]*\()|(\bQCoro::)|(#[[:space:]]*include[[:space:]]*[<"](qcoro/|QCoro))'
[ $status -eq 0 ] && echo "coroutine source checks passed"
exit $status
