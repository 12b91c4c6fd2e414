#compdef ferry
# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Zsh completion for ferry: commands, filter ids, options, and the values of
# --profile (the program's profiles), --into (the store's folders) and --store.

# The folders of the store as --into takes them (a/b): "ferry folders" indents each
# folder by two blanks a level and ends it with its count.
_ferry_folders() {
  local -a store folders
  local i
  for ((i = 1; i < $#words; i++)); do
    case $words[i] in
      --store=?*) store=($words[i]) ;;
      --store) store=(--store=$words[i+1]) ;;
    esac
  done
  folders=(${(f)"$(ferry folders $store 2>/dev/null | awk '
      NR == 1 { next }
      { match($0, /^ */); depth = RLENGTH / 2 - 1
        name = substr($0, RLENGTH + 1); sub(/ \(-?[0-9]+\)$/, "", name)
        path[depth] = name; line = path[0]
        for (i = 1; i <= depth; i++) line = line "/" path[i]
        print line }')"})
  _describe -t folders 'folder of the store' folders
}

# The profile names "ferry detect" lists for the filter on the command line.
_ferry_profiles() {
  local -a profiles
  profiles=(${(f)"$(ferry detect 2>/dev/null | awk -v filter=$words[3] '
      /^[^ ]/ { current = $1; next }
      current == filter && /^ +profile / {
          sub(/^ +profile /, ""); sub(/ \(default\): .*$/, ""); sub(/: .*$/, ""); print }')"})
  _describe -t profiles 'profile' profiles
}

_ferry_filters() {
  local -a ids
  ids=(${(f)"$(ferry filters 2>/dev/null | awk '/^[^ ]/ { print $1 }')"})
  _describe -t filters 'filter' ids
}

_ferry() {
  local -a commands
  commands=(
    'import:import the mail of a source into the store'
    'detect:list the mail programs found'
    'filters:list the filters'
    'folders:show the folder tree of the store'
    'help:show how to use ferry, or one command'
  )
  if (( CURRENT == 2 )); then
    _describe -t commands 'command' commands
    _arguments '--help[show help]' '--version[show the version]'
    return
  fi
  case $words[2] in
    import)
      _arguments -s \
        '--store=[the store to use]:store:_directories' \
        '--into=[import below this folder of the store]:folder:_ferry_folders' \
        '--remove-duplicates=-[skip messages the folder holds already]::rule:(content message-id)' \
        '--report=[write a record of every message to FILE]:file:_files' \
        '--dry-run[show what the import would do, writing nothing]' \
        '(--restart)--resume[continue the interrupted import]' \
        '(--resume)--restart[start an interrupted import over]' \
        '--profile=-[import a profile of the mail program]::profile:_ferry_profiles' \
        '--include-imap-cache[also import the offline copies of IMAP accounts]' \
        '--follow-links[follow symbolic links that lead out of the source]' \
        '--layout=[how a new store lays out its folders]:layout:(skiff maildir++ fs)' \
        '--labels=[how Gmail labels become folders]:rule:(copies one)' \
        '--json[print one JSON summary]' \
        '--help[show help]' \
        '2:filter:_ferry_filters' \
        '*:source:_files'
      ;;
    detect|filters)
      _arguments '--json[print one JSON object]' '--help[show help]'
      ;;
    folders)
      # ferry folders --json prints the tree as one JSON object.
      _arguments '--store=[the store to use]:store:_directories' '--json[print one JSON object]' \
        '--help[show help]'
      ;;
    help)
      _arguments '--json[print one JSON object]' '2:command:(import detect filters folders help json)'
      ;;
  esac
}

_ferry "$@"
