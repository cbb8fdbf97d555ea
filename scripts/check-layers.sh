#!/usr/bin/env bash
# Include layering: every #include "..." in the product's folders must point
# down this table (or into its own folder). A wrong include fails with the
# file, the line and the rule it breaks.
#
#   check-layers.sh [root]      root defaults to the repository
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# folder   what it may include besides itself ("-" for nothing). Rows go from
# the operating system up to the exports; tests/ and bench/ may reach anything.
RULES='
platform         -
gl               platform
ffglkit          gl platform
fields           gl platform ffglkit/ffgl_abi.h
debris           gl platform ffglkit/ffgl_abi.h
perf             gl platform ffglkit/ffgl_abi.h
shading          gl platform ffglkit/ffgl_abi.h
net              gl platform
framework        platform gl ffglkit fields debris perf shading net
effects          framework ffglkit net
plugins          ffglkit
plugins/veldra   plugins effects ffglkit
plugins/alpha    plugins effects ffglkit
tools/ffhost     -
tools/ffhost_cli tools/ffhost
tools/render     tools/ffhost
tools/live       tools/ffhost tools/render
tools/measure    tools/ffhost tools/render
'

folders=$(awk 'NF {print $1}' <<<"$RULES")
files=()
for f in $folders; do
  [[ -d $f ]] && while IFS= read -r -d '' file; do files+=("$file"); done \
    < <(find "$f" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)
done
((${#files[@]})) || { echo "check-layers: no sources under $root" >&2; exit 1; }

# grep prints file:line:text; awk resolves each include to a folder and checks the table.
grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" | awk -v rules="$RULES" '
  BEGIN {
    n = split(rules, rows, "\n")
    for (i = 1; i <= n; i++) {
      if (split(rows[i], w, " ") < 2) continue
      folder[w[1]] = 1
      allowed[w[1]] = ""
      for (j = 2; j in w; j++) if (w[j] != "-") allowed[w[1]] = allowed[w[1]] " " w[j]
    }
  }
  function owner(path,   parts, k) {           # the table folder holding path
    k = split(path, parts, "/")
    if (k >= 3 && (parts[1] "/" parts[2]) in folder) return parts[1] "/" parts[2]
    if (k >= 3 && parts[1] == "plugins") return parts[1] "/" parts[2]  # each plug-in is its own row
    if (k >= 2 && parts[1] in folder) return parts[1]
    return ""
  }
  {
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2); line = rest; sub(/:.*/, "", line)
    inc = rest; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    from = owner(file)
    dir = file; sub(/\/[^\/]*$/, "", dir)
    if (inc == "zv_glsl.h") next                                  # generated shader text
    if (index(inc, "/") == 0 || (system("test -e \"" dir "/" inc "\"") == 0)) {
      target = dir "/" inc                                        # beside the including file
    } else if (from ~ /^tools\// && system("test -e \"tools/" inc "\"") == 0) {
      target = "tools/" inc                                       # tools include each other by folder
    } else {
      target = inc
    }
    to = owner(target)
    if (to == from) next
    ok = 0
    m = split(allowed[from], allow, " ")
    for (i = 1; i <= m; i++) if (to == allow[i] || target == allow[i]) ok = 1
    if (!ok) {
      printf "%s:%s: includes \"%s\" (%s), but %s may include only: %s\n", file, line, inc,
             (to == "" ? "outside the layered folders" : to), from,
             (allowed[from] == "" ? "nothing of the project" : substr(allowed[from], 2)) > "/dev/stderr"
      bad++
    }
  }
  END { if (bad) { printf "check-layers: %d include(s) against the layering\n", bad > "/dev/stderr"; exit 1 } }
'
echo "check-layers: ${#files[@]} files, every include goes down"
