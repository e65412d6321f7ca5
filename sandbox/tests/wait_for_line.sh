# shellcheck shell=bash
# Sourced by the demo tests. wait_for_line PATTERN FILE PID: waits until FILE has a line matching
# the extended regular expression PATTERN (true), or until the process PID has ended or three
# minutes have passed without one (false).
wait_for_line() {
    local _
    for _ in $(seq 1 1800); do
        grep -qE -- "$1" "$2" && return 0
        kill -0 "$3" 2>/dev/null || break
        sleep 0.1
    done
    grep -qE -- "$1" "$2"
}
