#!/usr/bin/env bash
# Every text of the sources is in each translation, and translated: the
# translation is brought up to date with the sources in a copy (as
# `--target update_translations` would), and lrelease must find nothing
# unfinished in it.
set -euo pipefail
source_dir=$1 lupdate=$2 lrelease=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in "$source_dir"/resources/translations/quarrix_*.ts; do
  copy="$work/$(basename "$ts")"
  cp "$ts" "$copy"
  "$lupdate" -silent -locations none -no-obsolete "$source_dir/src" -ts "$copy"
  report=$("$lrelease" "$copy" -qm "$work/check.qm")
  echo "$(basename "$ts"): $report"
  # lrelease counts texts without any translation apart ("Ignored N
  # untranslated source text(s)"), so the copy itself is searched.
  if ! grep -q ' 0 unfinished' <<<"$report" || grep -q 'type="unfinished"' "$copy"; then
    echo "$(basename "$ts") lacks these texts (run: cmake --build build --target update_translations, then translate):"
    grep -B1 'type="unfinished"' "$copy" | grep '<source>' || true
    status=1
  fi
done
exit $status
