#!/usr/bin/env bash
# Fails when product code includes a header from a folder above its own layer.
# Lowest first: platform <- settings <- display <- link / pointer / calibration
# <- tracking <- dialogs <- app. link, pointer and calibration stand side by
# side and do not include each other. sim/ (the virtual projector) and
# session/ (recording and replay of a device) see only platform/; tests/ and
# bench/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [platform]=""
  [settings]="platform"
  [display]="platform settings"
  [link]="platform settings display"
  [pointer]="platform settings display"
  [calibration]="platform settings display"
  [tracking]="platform settings display link pointer calibration"
  [dialogs]="platform settings display link pointer calibration tracking"
  [resources]="platform settings display calibration"
  [app]="platform settings display link pointer calibration tracking dialogs resources"
  [package]="platform settings"
  [sim]="platform"
  [session]="platform"
)

# Headers are included by bare name; each name belongs to one folder.
declare -A home
while IFS= read -r header; do
  name=${header##*/}
  home[$name]=${header%%/*}
done < <(find "${!allowed[@]}" -type f \( -name '*.h' -o -name '*.hpp' \) 2>/dev/null)

faults=0
# A new folder of sources needs its place in the table first.
for folder in */; do
  folder=${folder%/}
  case "$folder" in tests | bench | build*) continue ;; esac
  [ -n "${allowed[$folder]+set}" ] && continue
  if find "$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) | grep -q .; then
    echo "$folder/: sources in a folder without a layer (add it to scripts/check-layers.sh)"
    faults=$((faults + 1))
  fi
done
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS=: read -r file line text; do
    name=$(sed -n 's/.*#include *"\([^"]*\)".*/\1/p' <<<"$text")
    name=${name##*/}
    target=${home[$name]:-}
    [ -n "$target" ] && [ "$target" != "$folder" ] || continue
    case " ${allowed[$folder]} " in
      *" $target "*) ;;
      *) echo "$file:$line: $folder/ includes $name from $target/"; faults=$((faults + 1)) ;;
    esac
  done < <(grep -rn --include='*.h' --include='*.hpp' --include='*.cpp' '#include *"' "$folder" || true)
done

if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s) against the layers" >&2
  exit 1
fi
echo "layers: platform <- settings <- display <- link / pointer / calibration <- tracking <- dialogs <- app"
