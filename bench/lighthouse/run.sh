#!/usr/bin/env bash
# Lighthouse scores of the shipped designs: the demo catalog's site in each design,
# served from a loopback static server, its home, list and a product page measured
# on a phone and on a desktop. Prints one table of the four scores (performance,
# accessibility, best practices, SEO) and, under it, the audits that cost points in
# any row below 95. Not a test: Lighthouse's figures vary with the machine's load.
#
#   bench/lighthouse/run.sh [--build DIR] [--keep] [Design.qvt ...]
#
# Lighthouse (npm) is installed into DIR/lighthouse at the first run; it drives
# Debian's chromium. --keep leaves the generated sites and reports in place.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build="$repo/build"
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
[ -f "$build/build.ninja" ] || cmake -S "$repo" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorvia-cli templates >/dev/null
cli="$build/bin/quorvia-cli"
templates="$build/bin/templates"

lighthouse_dir="$build/lighthouse"
lighthouse="$lighthouse_dir/node_modules/.bin/lighthouse"
if [ ! -x "$lighthouse" ]; then
  echo "Installing Lighthouse into $lighthouse_dir ..." >&2
  npm install --no-audit --no-fund --silent --prefix "$lighthouse_dir" lighthouse@12 >&2
fi
chrome=$(command -v chromium)

if [ $# -gt 0 ]; then
  designs=("$@")
else
  designs=()
  for design in "$templates"/*.qvt; do designs+=("$(basename "$design")"); done
fi

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  if [ $keep = 1 ]; then echo "Sites and reports kept in $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The command line's own notices go to a log, shown when it fails.
quiet() { "$@" >/dev/null 2>"$work/cli.log" || { cat "$work/cli.log" >&2; return 1; }; }
quiet "$cli" demo "$work/datos"
sandbox=""
[ "$(id -u)" = 0 ] && sandbox="--no-sandbox"

for design in "${designs[@]}"; do
  name=${design%.qvt}
  site="$work/site-$name"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  base="http://127.0.0.1:$port/"
  quiet "$cli" generate --data "$work/datos" --template "$templates/$design" --out "$site" --all --base-url "$base"
  # The product page is the first featured one of the home page.
  product=$(grep -o 'href="[^"]*_ES\.html"' "$site/index.html" | head -n 1 | sed 's/^href="//; s/"$//')
  python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('$base')" 2>/dev/null && break
    sleep 0.1
  done
  for page in "home index.html" "list listaES.html" "product $product"; do
    set -- $page
    for form in mobile desktop; do
      preset=""
      [ $form = desktop ] && preset="--preset=desktop"
      "$lighthouse" "$base$2" $preset --quiet --output=json --output-path="$work/$name-$1-$form.json" \
        --only-categories=performance,accessibility,best-practices,seo --max-wait-for-load=60000 \
        --chrome-path="$chrome" --chrome-flags="--headless=new $sandbox --disable-gpu" >/dev/null 2>&1 ||
        echo "Lighthouse failed on $name $2 ($form)" >&2
    done
  done
  kill "$server" && wait "$server" 2>/dev/null || true
  server=""
done

python3 - "$work" "${designs[@]}" <<'PY'
import json, os, sys
work, designs = sys.argv[1], sys.argv[2:]
categories = [("performance", "Rend."), ("accessibility", "Acces."), ("best-practices", "Prácticas"), ("seo", "SEO")]
print(f"{'Diseño':<12}{'Página':<10}{'Formato':<9}" + "".join(f"{title:>10}" for _, title in categories))
lows, worst = [], 100
for design in designs:
    name = design[:-4]
    for page in ("home", "list", "product"):
        for form in ("mobile", "desktop"):
            path = os.path.join(work, f"{name}-{page}-{form}.json")
            try:
                report = json.load(open(path))
            except (OSError, ValueError):
                print(f"{name:<12}{page:<10}{form:<9}{'(sin informe)':>40}")
                worst = 0
                continue
            scores = []
            for key, _ in categories:
                score = report["categories"][key]["score"]
                scores.append(None if score is None else round(score * 100))
            print(f"{name:<12}{page:<10}{form:<9}" + "".join(f"{'-' if s is None else s:>10}" for s in scores))
            for (key, _), score in zip(categories, scores):
                if score is None or score < 95:
                    worst = min(worst, score or 0)
                    refs = report["categories"][key]["auditRefs"]
                    failing = [r["id"] for r in refs if r.get("weight", 0) > 0
                               and report["audits"][r["id"]].get("score") not in (None, 1)]
                    lows.append(f"{name} {page} {form} {key} {score}: {', '.join(failing)}")
if lows:
    print("\nPor debajo de 95:")
    for line in lows:
        print("  " + line)
sys.exit(0 if worst >= 95 else 1)
PY
