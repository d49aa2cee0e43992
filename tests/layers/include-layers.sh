#!/usr/bin/env bash
# Checks that the includes of the project's own headers run one way, from each layer down to
# the ones below it: platform, foundation, db, framework, then backup and restore. The platform
# layer may also name the result codes. Prints each include that runs back up; exits 1 if any.
set -euo pipefail
root=${1:?usage: include-layers.sh SOURCE_DIR}
declare -A allowed=(
  [platform]="platform/ foundation/ResultCodes.h"
  [foundation]="platform/ foundation/"
  [db]="platform/ foundation/ db/"
  [framework]="platform/ foundation/ db/ framework/"
  [backup]="platform/ foundation/ db/ framework/ backup/"
  [restore]="platform/ foundation/ db/ framework/ restore/"
)
status=0
for layer in "${!allowed[@]}"; do
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${hit#*:}")
    ok=0
    for prefix in ${allowed[$layer]}; do
      case $target in "$prefix"*) ok=1 ;; esac
    done
    # Includes of the folder's own files by bare name stay inside it.
    case $target in */*) ;; *) ok=1 ;; esac
    if [ "$ok" -eq 0 ]; then
      echo "${file#"$root"/} includes $target"
      status=1
    fi
  done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$layer" || true)
done
exit "$status"
