#!/usr/bin/env bash
# Fails when a tracked .cpp or .h file differs from what clang-format makes of
# it with the checked-in .clang-format; names each such file. To fix one:
#   clang-format -i FILE
# Usage: bash scripts/check_format.sh   (CLANG_FORMAT names another binary)
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" > /dev/null || { echo "$format is not installed (Debian package clang-format)" >&2; exit 1; }

unformatted=()
while IFS= read -r -d '' file; do
  "$format" --style=file "$file" | cmp -s - "$file" || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')

if [ ${#unformatted[@]} -ne 0 ]; then
  printf '%s\n' "${unformatted[@]}"
  echo "${#unformatted[@]} file(s) differ from $("$format" --version | head -n1); clang-format -i them." >&2
  exit 1
fi
echo "Every tracked .cpp and .h file is as clang-format writes it."
