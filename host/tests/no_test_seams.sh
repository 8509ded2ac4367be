#!/usr/bin/env bash
# The shipped program must hold no test seam: no call that lets WebKit automation in, and none of
# the test program's switch, picker answers or recorded-opener command. Every mark must be found
# in the test program, so a mark that no longer names the seam fails here instead of passing
# vacuously.
# Usage: no_test_seams.sh <pagora> <pagora-test>
set -uo pipefail
shipped=$1
tested=$2
imports=webkit_web_context_set_automation_allowed
texts=(--automation PAGORA_TEST_PICKER automation.openerCalls automation-started)
status=0
# Whole outputs are read (no grep -q), so an early exit of grep cannot fail the pipe.
has_import() { nm -D --undefined-only "$1" | grep -w "$imports" > /dev/null; }
has_text() { strings -a "$1" | grep -F -- "$2" > /dev/null; }

has_import "$tested" || { echo "FAIL: $tested does not import $imports"; status=1; }
if has_import "$shipped"; then echo "FAIL: $shipped imports $imports"; status=1; fi
for t in "${texts[@]}"; do
  has_text "$tested" "$t" || { echo "FAIL: \"$t\" is missing from $tested"; status=1; }
  if has_text "$shipped" "$t"; then echo "FAIL: \"$t\" is in $shipped"; status=1; fi
done
[ "$status" = 0 ] && echo "no test seam in $shipped"
exit "$status"
