# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Timed steps and their summary, for the scripts of tools/ and .ci/run.
#
#   step LABEL COMMAND [ARG...]
#       runs COMMAND, records "LABEL: passed in N s" (or "FAILED (exit
#       status S)"), and returns its status; when it fails, records under
#       it, indented, what COMMAND left in test-logs/summary (the summary
#       of a script that ends with one, as tools/bootstrap does)
#   not_run LABEL REASON
#       records "LABEL: not run: REASON", which fails nothing
#   failed LABEL REASON
#       records "LABEL: FAILED: REASON", which fails the summary
#   note TEXT
#       records TEXT, indented, under the step before it; fails nothing
#   records
#       prints every record, a line each
#   merge FILE
#       adds the records that another script's `records` left in FILE (a
#       run beside this one), a FAILED one among them failing the summary
#   summary TITLE
#       prints TITLE and every record, leaves them in test-logs/summary
#       for the step that ran this script, and returns 1 if a step failed
#
# Each runs in the top folder of the tree, where test-logs/ is.

step_records=()
step_failed=0

step() {
    local label=$1 start=$SECONDS status=0 line
    shift
    echo "== $label" >&2
    rm -f test-logs/summary
    "$@" || status=$?
    if ((status == 0)); then
        step_records+=("$label: passed in $((SECONDS - start)) s")
    else
        step_records+=("$label: FAILED (exit status $status) in $((SECONDS - start)) s")
        step_failed=1
        if [[ -f test-logs/summary ]]; then
            while IFS= read -r line; do
                note "$line"
            done <test-logs/summary
        fi
    fi
    return "$status"
}

not_run() {
    echo "== $1: not run: $2" >&2
    step_records+=("$1: not run: $2")
}

failed() {
    echo "== $1: FAILED: $2" >&2
    step_records+=("$1: FAILED: $2")
    step_failed=1
}

note() {
    step_records+=("    $1")
}

records() {
    printf '%s\n' "${step_records[@]}"
}

merge() {
    local line
    while IFS= read -r line; do
        step_records+=("$line")
        [[ $line == " "* || $line != *": FAILED"* ]] || step_failed=1
    done <"$1"
}

summary() {
    echo
    mkdir -p test-logs
    { echo "== $1"; records; } | tee test-logs/summary
    return "$step_failed"
}
