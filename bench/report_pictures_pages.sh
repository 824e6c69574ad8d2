#!/usr/bin/env bash
# The graphs page against the overview page through the built-in web server, on a database of a
# generated log: milliseconds per page, cold and warm, and the graphs page's warm time as a
# multiple of the overview's.
#
# usage: report_pictures_pages.sh PROGRAM [LINES] [ROUNDS]  (as report_pages_bench.sh)
exec env BENCH_GRAPHS=1 bash "$(dirname "$0")/report_pages_bench.sh" "$@"
