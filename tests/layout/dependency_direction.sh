#!/usr/bin/env bash
# Dependencies point down: every `#include "folder/..."` of a source folder
# names itself or a folder that its CMakeLists.txt declares under DEPS; the
# base folders declare no capability; nothing outside src/app includes app/;
# only the desktop program includes the loopback client.
set -u
src="${1:?usage: dependency_direction.sh SRC_DIR}"
base=" util platform records database process http "
fail=0
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  cml="$dir/CMakeLists.txt"
  if [ ! -f "$cml" ]; then
    echo "src/$folder has no CMakeLists.txt"; fail=1; continue
  fi
  deps=" $(tr '\n' ' ' < "$cml" | sed -n 's/.*DEPS\(.*\)/\1/p' | sed 's/LIBS.*//; s/)//g') "
  if [[ "$base" == *" $folder "* ]]; then
    for d in $deps; do
      if [[ "$base" != *" $d "* ]]; then echo "base folder src/$folder declares the capability $d"; fail=1; fi
    done
  fi
  while IFS= read -r line; do
    file=${line%%:*}
    used=$(sed -n 's/.*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' <<<"${line#*:}")
    [ -z "$used" ] || [ "$used" = "$folder" ] && continue
    if [ "$used" = app ]; then echo "$file includes app/"; fail=1; continue; fi
    if [[ "$deps" != *" $used "* ]]; then echo "$file includes $used/, which src/$folder does not declare"; fail=1; fi
  done < <(grep -rn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$dir" --include='*.h' --include='*.cpp' 2>/dev/null)
done
# The loopback client is the desktop program's way to the server, another
# process: engines in the server call each other's functions instead.
while IFS= read -r line; do
  file=${line%%:*}
  case "${file#"$src"/}" in desktop/* | process/*) ;; *) echo "$file includes the loopback client"; fail=1 ;; esac
done < <(grep -rn -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"process/local_api\.h"' "$src" --include='*.h' --include='*.cpp' 2>/dev/null)
if [ "$fail" -ne 0 ]; then echo "dependency direction: FAILED"; exit 1; fi
echo "dependency direction: every include follows the declared folders"
