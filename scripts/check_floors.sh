#!/usr/bin/env bash
# Fails when an include in src/ runs back up the floors. The folders are
# floors, each standing on the ones below it:
#   platform < console < input < table < output < driver
# and table_tool and fetch (quarnel-fetch) stand beside the driver: on every
# floor below it, never on the driver or on each other. A file includes headers of its own floor and the floors below;
# only src/platform includes the system's own headers and the standard
# library's threads and files. Tests (*_test.cpp, and everything in tests/)
# may include anything.
# Usage: bash scripts/check_floors.sh   (prints each wrong include, exits 1)
set -euo pipefail
cd "$(dirname "$0")/.."

floors=(platform console input table output driver)
# The floor number of a folder under src/; table_tool and fetch count as the
# driver's, and the three may not include each other.
floor_of() {
  local folder=$1 k
  case $folder in table_tool | fetch) folder=driver ;; esac
  for k in "${!floors[@]}"; do
    if [ "${floors[$k]}" = "$folder" ]; then
      echo "$k"
      return
    fi
  done
  echo -1
}

# Headers of the operating system, of the libraries that stand in for it, and
# the standard library's threads and files: only the platform uses them.
system_headers='^(unistd|fcntl|dirent|pthread|sched|signal|termios|windows|bcrypt|io|direct|stdio)\.h$|^(sys|openssl)/'
system_headers+='|^(thread|mutex|shared_mutex|condition_variable|future|semaphore|barrier|latch|stop_token)$'
system_headers+='|^(fstream|filesystem|cstdio|iostream)$'

wrong=0
while IFS= read -r file; do
  case $file in *_test.cpp) continue ;; esac
  own=${file#src/}
  own=${own%%/*}
  own_floor=$(floor_of "$own")
  if [ "$own_floor" -lt 0 ]; then
    echo "$file: the folder src/$own is no floor (add it to scripts/check_floors.sh)"
    wrong=1
    continue
  fi
  while IFS=: read -r line text; do
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
      header=${BASH_REMATCH[1]}
      folder=${header%%/*}
      if [ "$folder" = "$header" ]; then
        echo "$file:$line: includes \"$header\", which is on no floor"
        wrong=1
        continue
      fi
      floor=$(floor_of "$folder")
      if [ "$floor" -lt 0 ]; then
        echo "$file:$line: includes \"$header\", which is on no floor"
        wrong=1
      elif [ "$floor" -gt "$own_floor" ] || { [ "$floor" -eq "$own_floor" ] && [ "$folder" != "$own" ]; }; then
        echo "$file:$line: src/$own includes \"$header\", from a floor above it or beside it"
        wrong=1
      fi
    elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]*)\> ]]; then
      header=${BASH_REMATCH[1]}
      if [ "$own" != platform ] && [[ $header =~ $system_headers ]]; then
        echo "$file:$line: src/$own includes <$header>: only src/platform touches the system"
        wrong=1
      fi
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "$wrong" -ne 0 ]; then
  echo "Includes must go down the floors: ${floors[*]} (table_tool and fetch beside driver)." >&2
  exit 1
fi
echo "Every include in src/ goes down the floors."
