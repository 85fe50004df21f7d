# Sourced by the download benchmarks: a throwaway mirror served by nginx on
# loopback (scripts/mirror-tools/serve-folder) and the catalogue it publishes.
# Needs $work (a folder the caller owns) and $top (the source tree).

# start_mirror: serves $work/www; sets $base and stops nginx on exit (with
# whatever the caller's stop_extra does).
start_mirror() {
  mkdir -p "$work/www/download/orvadll/files"
  chmod 755 "$work" "$work/www" "$work/www/download" "$work/www/download/orvadll" \
    "$work/www/download/orvadll/files"  # nginx's workers read as another user
  base=$("$top/scripts/mirror-tools/serve-folder" "$work/www" "$work/nginx")
  trap 'kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true; cleanup' EXIT
}

# write_catalogue NAME:isMain ...: meta.json with one plain-file module per
# file $work/www/download/orvadll/files/NAME.dll.
write_catalogue() {
  python3 - "$base" "$work/www/download/orvadll/meta.json" "$@" <<'PY'
import json, sys
base, out, specs = sys.argv[1], sys.argv[2], sys.argv[3:]
modules = []
for spec in specs:
    name, main = spec.split(":")
    modules.append({"name": name, "description": "Benchmark module " + name,
                    "url": base + "/download/orvadll/files/" + name + ".dll",
                    "version": "1.0.0.0", "isMain": main == "1", "moduleType": "dll",
                    "overwrite": True})
json.dump({"emptyDB": {}, "installer": [], "services": [], "viewers": [], "modules": modules},
          open(out, "w"))
PY
  chmod 644 "$work/www/download/orvadll/meta.json"
}

# write_deployment FILE ROOT: a deployment whose working mirror is $base. Its
# one login has a user name, as logins without one are skipped; the wizard's
# benchmark driver accepts any login.
write_deployment() {
  printf '[Install]\nRoot=%s\n[Mirrors]\nWorking=%s\n[Database]\nLogin1User=bench\n' "$2" "$base" >"$1"
  chmod 600 "$1"
}

# fresh_root ROOT: an empty install root of an installed product (its log
# database exists, so the plan has no database row).
fresh_root() {
  rm -rf "$1"
  mkdir -p "$1"
  touch "$1/Log.fdb"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# elapsed COMMAND...: runs it, prints its wall time in seconds; fails with it.
elapsed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null || { echo "failed: $*" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
