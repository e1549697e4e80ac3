#!/usr/bin/env bash
# Writes the man page of the tessel program, tessel(1), from its own help:
#   tools/make_man.sh path/to/tessel > tessel.1
set -euo pipefail
tessel=$1

# Help text as roff: literal lines, backslashes and leading dots escaped.
literal() {
  echo ".nf"
  sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\&'/"
  echo ".fi"
}

version=$("$tessel" --version | awk '{print $2}')
cat <<HEAD
.TH TESSEL 1 "" "tessel $version" "User Commands"
.SH NAME
tessel \\- demonstration of the tessel library and inspector of its messages, registry and node
.SH SYNOPSIS
.B tessel
.I command
[\\fIoptions\\fR]
.SH DESCRIPTION
HEAD
"$tessel" --help | literal
# Commands: the lines of the main help's command list ("  name  summary").
commands=$("$tessel" --help | awk '/^commands:/{on=1; next} on && /^$/{exit} on && /^  [a-z]/{print $1}')
for c in $commands; do
  [ "$c" = help ] && continue
  echo ".SH COMMAND: $c"
  "$tessel" help "$c" | literal
done
cat <<'TAIL'
.SH ENVIRONMENT
.TP
.B QUORV_SERVER_PATH
the installation folder (commands that read one also take \fB\-\-root\fR)
.TP
.B QUORV_BUS
the bus to join
.TP
.BR QUORV_LOG_LEVEL ", " QUORV_LOG_FILE
the library's log: lowest level (2 debug .. 6 none) and a file instead of standard error
.SH "EXIT STATUS"
0 success, 1 the input or the work failed, 2 wrong command line.
TAIL
