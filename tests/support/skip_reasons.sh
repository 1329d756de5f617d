#!/bin/sh
# Prints, after CTest's summary, why each skipped test skipped: GoogleTest writes the reason into
# the test's output, which CTest keeps in the log of the run but does not show. Prints nothing when
# no test skipped, or when no run is writing its log (ctest -N).
#
#   tests/support/skip_reasons.sh BUILD_DIR/Testing/Temporary/LastTest.log.tmp
[ -r "$1" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /: Skipped$/ {
    if ((getline reason) <= 0 || reason == "") reason = "(no reason given)"
    if (!(reason in count)) order[++reasons] = reason
    count[reason]++
    names[reason] = names[reason] (count[reason] == 1 ? "" : ", ") name
  }
  END {
    if (reasons == 0) exit
    print "Why tests skipped:"
    for (i = 1; i <= reasons; i++) {
      reason = order[i]
      tests = count[reason] == 1 ? "test" : "tests"
      printf "  %d %s: %s\n    (%s)\n", count[reason], tests, reason, names[reason]
    }
  }' "$1"
exit 0
