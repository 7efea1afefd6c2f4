#!/usr/bin/env bash
# Builds and starts TESK Helper. Arguments are passed to the program (for example a rariravivo: link).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh

# The program keeps its files in the desktop's documents folder. A session that names none (no desktop
# login has set up the user's folders yet) gets ~/Documents, as a desktop login would give it.
user_dirs="${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs"
if ! grep -qs '^XDG_DOCUMENTS_DIR=' "$user_dirs"; then
  mkdir -p "$HOME/Documents"
  xdg-user-dirs-update --set DOCUMENTS "$HOME/Documents"
  echo "Documents folder set to $HOME/Documents in $user_dirs"
fi

exec build/tesk-helper "$@"
