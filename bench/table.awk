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
function row(key, label, target, reference_key,    o, r, ratio, ref_list) {
    if (!((key, "ours") in values)) {
        printf "%-52s %-24s %-24s %7s  %s\n", label, "not measured", "-", "-", target
        return
    }
    ref_list = reference_key != "" ? values[reference_key, "ours"] : values[key, "ref"]
    o = median(values[key, "ours"]); r = median(ref_list)
    # A ratio of differences that may fall below zero (a client beside the floor) means nothing.
    ratio = (r != "" && r + 0 > 0 && o + 0 >= 0) ? sprintf("%.3f", o / r) : "-"
    printf "%-52s %-24s %-24s %7s  %s\n", label, figure(values[key, "ours"]), figure(ref_list), ratio, target
}
$1 == "RESULT" { values[$2, $3] = values[$2, $3] " " $4 }
END {
    printf "%-52s %-24s %-24s %7s  %s\n", "metric", "ours median [min-max]", "reference", "ratio", "target"
    row("batch_wall", "per question, 20-question batch: wall ms", "ratio <= 0.8")
    row("batch_cpu", "per question: CPU ms of the client process", "ratio <= 0.1")
    row("batch_rss", "batch: peak RSS MB of the client process", "ratio <= 0.15")
    row("devtools_evaluate", "DevTools (a) evaluate(\"1+1\") ms", "ratio <= 0.35")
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
    row("demo_rss_first", "demo RSS after its first minute MB", "-")
    row("demo_rss_last", "demo RSS at the end MB", "-")
    row("demo_rss_growth", "demo RSS growth from the first minute, %", "ours <= 5")
    row("dashboard_refresh", "dashboard refresh, 50 profiles none running ms", "ours <= 50")
    row("dashboard_hung_refresh", "dashboard, 49 probes hanging: window held ms", "ours <= 50")
    row("dashboard_hung_answers", "dashboard, 49 probes hanging: rows final ms", "~ one 200 ms time-out")
}
