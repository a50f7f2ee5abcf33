#!/usr/bin/env bash
# The gateway's layers point one way: each library of datacenter/ links only libraries of the
# folders added before it in datacenter/CMakeLists.txt, and each of its files includes headers
# of datacenter/ only from its own folder or from a folder its library links.
set -euo pipefail
root=${1:?usage: layers_test.sh SOURCE_DIR}
dc="$root/datacenter"
mapfile -t order < <(sed -n 's/^add_subdirectory(\([a-z_]*\))$/\1/p' "$dc/CMakeLists.txt")
((${#order[@]} > 0)) || { echo "no layers in $dc/CMakeLists.txt"; exit 1; }
bad=0
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

# The layers a folder's CMakeLists.txt links, one a line.
links_of() {
  grep -o 'tarko_datacenter_[a-z_]*' "$dc/$1/CMakeLists.txt" | sed 's/^tarko_datacenter_//' |
    sort -u | grep -vx "$1" || true
}

for layer in "${order[@]}"; do
  mapfile -t links < <(links_of "$layer")
  for dep in "${links[@]}"; do
    [[ -n "$dep" ]] || continue
    if [[ -z "${rank[$dep]+x}" ]]; then
      echo "$layer links tarko_datacenter_$dep, which is no layer"; bad=1
    elif ((rank[$dep] >= rank[$layer])); then
      echo "$layer links $dep, which stands above it"; bad=1
    fi
  done
  while IFS= read -r hit; do
    file=${hit%%:*}
    dep=$(sed 's|.*#include "datacenter/\([a-z_]*\)/.*|\1|' <<<"$hit")
    [[ "$dep" == "$layer" ]] && continue
    if ! printf '%s\n' "${links[@]}" | grep -qx "$dep"; then
      echo "${file#$root/} includes datacenter/$dep/ but $layer does not link it"; bad=1
    fi
  done < <(grep -H '#include "datacenter/' "$dc/$layer"/*.h "$dc/$layer"/*.cpp || true)
done
# Files of datacenter/ live in the layers, and include each other by rooted path.
if grep -n '#include "[a-z_]*\.h"' "$dc"/*/*.h "$dc"/*/*.cpp; then
  echo "bare includes above: write datacenter/<layer>/<name>.h"; bad=1
fi
if compgen -G "$dc/*.cpp" >/dev/null || compgen -G "$dc/*.h" >/dev/null; then
  echo "sources outside the layers:" "$dc"/*.{h,cpp} 2>/dev/null; bad=1
fi
((bad == 0)) && echo "layers: ${order[*]}"
exit "$bad"
