# The benchmark table from "RESULT metric ours|ref value" lines: per metric the median of every
# line with its min-max, the reference beside it, their ratio and the target. Rows whose
# reference is another row of ours (growth) take it from there.
function sort_values(list, a,    n, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n
}
function median(list,    a, n) {
    n = sort_values(list, a)
    if (n == 0) return ""
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
# Three significant digits, never in exponent form (1250, not 1.25e+03).
function num(v,    x) {
    x = v < 0 ? -v : v
    if (x >= 100) return sprintf("%.0f", v)
    if (x >= 10) return sprintf("%.1f", v)
    if (x >= 1) return sprintf("%.2f", v)
    return sprintf("%.3g", v)
}
function figure(list,    a, n, m) {
    n = sort_values(list, a)
    if (n == 0) return "-"
    m = median(list)
    return num(m) " [" num(a[1]) "-" num(a[n]) "]"
}
# "met" / "not met" for a target "ratio <= X", "ours <= X" or "ours >= X"; "-" for any other.
function verdict(target, o, ratio,    parts, value) {
    if (split(target, parts, " ") != 3 || (parts[2] != "<=" && parts[2] != ">=")) return "-"
    value = parts[1] == "ratio" ? ratio : parts[1] == "ours" ? o : ""
    if (value == "" || value == "-") return "not met"
    if (parts[2] == "<=") return value + 0 <= parts[3] + 0 ? "met" : "not met"
    return value + 0 >= parts[3] + 0 ? "met" : "not met"
}
# "n/m" of a side's confirmed bids over every round, or "" when it sent no count.
function confirmed(key, side,    list, a, n, i, pair, done, total) {
    list = values[key, side]
    if (list == "") return ""
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) {
        split(a[i], pair, "/")
        done += pair[1]; total += pair[2]
    }
    return done "/" total
}
function all_confirmed(text,    pair) {
    split(text, pair, "/")
    return text != "" && pair[1] == pair[2] && pair[2] > 0
}
function row(key, label, target, reference_key, needs_confirmed,    o, r, ratio, ref_list, mine, theirs, ok) {
    if (!((key, "ours") in values)) {
        printf "%-52s %-24s %-24s %7s  %-22s %s\n", label, "not measured", "-", "-", target, (target == "-" ? "-" : "not met")
        return
    }
    ref_list = reference_key != "" ? values[reference_key, "ours"] : values[key, "ref"]
    o = median(values[key, "ours"]); r = median(ref_list)
    # A ratio of differences that may fall below zero (a client beside the floor) means nothing.
    ratio = (r != "" && r + 0 > 0 && o + 0 >= 0) ? sprintf("%.3f", o / r) : "-"
    # Work compared only when both sides confirmed every bid: otherwise no ratio.
    ok = 1
    if (needs_confirmed != "") {
        mine = confirmed(needs_confirmed "_confirmed", "ours"); theirs = confirmed(needs_confirmed "_confirmed", "ref")
        ok = all_confirmed(mine) && all_confirmed(theirs)
        if (!ok) ratio = "-"
    }
    printf "%-52s %-24s %-24s %7s  %-22s %s\n", label, figure(values[key, "ours"]), figure(ref_list), ratio, target, ok ? verdict(target, o, ratio) : "not met (bids unconfirmed)"
}
$1 == "RESULT" { values[$2, $3] = values[$2, $3] " " $4 }
END {
    printf "%-52s %-24s %-24s %7s  %-22s %s\n", "metric", "ours median [min-max]", "reference", "ratio", "target", "verdict"
    if (("batch_confirmed", "ours") in values || ("batch_confirmed", "ref") in values) {
        mine = confirmed("batch_confirmed", "ours"); theirs = confirmed("batch_confirmed", "ref")
        printf "%-52s %-24s %-24s %7s  %-22s %s\n", "batch: bids confirmed by their success sign", (mine == "" ? "-" : mine), (theirs == "" ? "-" : theirs), "-", "n/n per side", (all_confirmed(mine) && all_confirmed(theirs)) ? "met" : "not met"
    }
    row("batch_wall", "per question, 20-question batch: wall ms", "ratio <= 0.8", "", "batch")
    row("batch_cpu", "per question: CPU ms of the client process", "ratio <= 0.1", "", "batch")
    row("batch_rss", "batch: peak RSS MB of the client process", "ratio <= 0.15", "", "batch")
    row("element_wait_p50", "element wait: insertion to resolution p50 ms", "-")
    row("element_wait_p95", "element wait: insertion to resolution p95 ms", "ours <= 20")
    row("element_wait_max", "element wait: insertion to resolution max ms", "-")
    row("devtools_evaluate", "DevTools (a) evaluate(\"1+1\") ms", "ratio <= 0.35")
    row("devtools_evaluate_floor", "DevTools (a) the same, a minimal client (floor) ms", "-")
    row("devtools_evaluate_beyond_floor", "DevTools (a) client - minimal client, per round ms", "-")
    row("devtools_action", "DevTools (b) wait + click + fill ms", "ratio <= 0.5")
    row("devtools_navigate", "DevTools (c) goto, domcontentloaded ms", "-")
    row("devtools_navoverhead", "DevTools (c) goto: client - browser's own ms", "ratio <= 0.5")
    row("devtools_navoverhead_floor", "DevTools (c) the same, a minimal client (floor) ms", "-")
    row("devtools_navoverhead_beyond_floor", "DevTools (c) client - minimal client, per round ms", "-")
    row("devtools_pipe_evaluate", "DevTools pipe (ref: WebSocket) evaluate ms", "ratio <= 1")
    row("devtools_pipe_action", "DevTools pipe (ref: WebSocket) wait+click+fill ms", "ratio <= 1")
    row("startup_paint", "start to first paint ms (ref: GL stack loaded)", "ours <= 200")
    row("startup_rss", "RSS at first paint MB (ref: GL stack loaded)", "ours <= 50")
    row("growth_10", "bookkeeping per question, 10 stored ms", "-")
    row("growth_1000", "bookkeeping per question, 1 000 stored (ref: 10)", "ratio <= 2", "growth_10")
    row("growth_10000", "bookkeeping per question, 10 000 stored (ref: 10)", "ratio <= 2", "growth_10")
    row("growth_100000", "bookkeeping per question, 100 000 stored (ref: 10)", "ratio <= 2", "growth_10")
    row("devtools_idle", "idle: client, page open, 60 s pause, % of a core", "ours <= 0.5")
    row("idle_window_cpu", "idle: the window, % of a core", "ours <= 0.5")
    if (("posting_bids", "ours") in values) {
        mine = confirmed("posting_bids", "ours")
        printf "%-52s %-24s %-24s %7s  %-22s %s\n", "posting to bid: questions that got their bid", mine, "-", "-", "n/n", all_confirmed(mine) ? "met" : "not met"
    }
    row("posting_total_p50", "posting to bid's arrival: p50 ms", "-")
    row("posting_total_p95", "posting to bid's arrival: p95 ms", "-")
    row("posting_total_max", "posting to bid's arrival: max ms", "-")
    row("posting_cycle_share", "posting to bid: waiting for the next cycle, %", "-")
    row("posting_pause_share", "posting to bid: human-like pauses, %", "-")
    row("posting_browser_share", "posting to bid: the browser's own time, %", "-")
    row("posting_engine_share", "posting to bid: the engine's own time, %", "ours <= 2")
    row("profiles_per_profile_mb", "10 profiles at once: memory per profile MB (PSS)", "-")
    row("profiles_program_mb", "10 profiles: the 10 programs, memory MB (PSS)", "-")
    row("profiles_browser_mb", "10 profiles: the 10 browsers, memory MB (PSS)", "-")
    row("profiles_program_rss_mb", "10 profiles: the 10 programs, summed RSS MB", "-")
    row("profiles_browser_rss_mb", "10 profiles: the 10 browsers, summed RSS MB", "-")
    row("profiles_program_share", "10 profiles: programs' share of the memory, %", "ours <= 5")
    row("profiles_program_cpu", "10 profiles: the 10 programs, % of a core", "-")
    row("profiles_browser_cpu", "10 profiles: the 10 browsers, % of a core", "-")
    row("profiles_marketplace_mb", "10 profiles: the shared local marketplace, memory MB (PSS)", "-")
    row("profiles_marketplace_cpu", "10 profiles: the shared local marketplace, % of a core", "-")
    row("demo_rss_first", "demo RSS after its first minute MB", "-")
    row("demo_rss_last", "demo RSS at the end MB", "-")
    row("demo_rss_growth", "demo RSS growth from the first minute, %", "ours <= 5")
    row("dashboard_refresh", "dashboard refresh, 50 profiles none running ms", "ours <= 50")
    row("dashboard_hung_refresh", "dashboard, 49 probes hanging: window held ms", "ours <= 50")
    row("dashboard_hung_answers", "dashboard, 49 probes hanging: rows final ms", "~ one 200 ms time-out")
}
