#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it on the user's data folder.
# A user without a data folder gets a demo catalog to try the program on.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only what the program needs (the manual included): the test command builds the rest.
cmake --build build --target quorvia quorvia-cli manual

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/Quorvia Doredididoziv/Data"
if [ ! -e "$data_dir/Quorvia.qdb" ]; then
  build/bin/quorvia-cli demo "$data_dir"
fi
exec build/bin/quorvia "$@"
