#!/bin/sh
# check-include.sh COMPILER HEADER INCLUDE_DIRS: compiles a file that includes
# HEADER, seeing only INCLUDE_DIRS (';'-separated, as CMake lists them).
compiler=$1 header=$2 dirs=$3
flags=
old_ifs=$IFS; IFS=';'
for dir in $dirs; do flags="$flags -I$dir"; done
IFS=$old_ifs
# shellcheck disable=SC2086
printf '#include "%s"\n' "$header" | "$compiler" -std=c++17 -fsyntax-only $flags -x c++ -
