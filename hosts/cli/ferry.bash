# SPDX-FileCopyrightText: 2026 Ferry developers
#
# SPDX-License-Identifier: GPL-2.0-or-later

# Bash completion for ferry: commands, filter ids, options, and the values of
# --profile (the program's profiles), --into (the store's folders) and --store.

# The store the command line names (--store DIR or --store=DIR), for ferry folders.
_ferry_store_args()
{
    local i
    for ((i = 2; i < ${#COMP_WORDS[@]}; i++)); do
        case ${COMP_WORDS[i]} in
            --store=?*) printf '%s\n' "--store=${COMP_WORDS[i]#--store=}"; return ;;
            --store)
                if [ "${COMP_WORDS[i+1]}" = "=" ]; then
                    printf '%s\n' "--store=${COMP_WORDS[i+2]}"
                else
                    printf '%s\n' "--store=${COMP_WORDS[i+1]}"
                fi
                return
                ;;
        esac
    done
}

# The folders of the store as --into takes them (a/b), one a line: "ferry folders"
# indents each folder by two blanks a level and ends it with its count.
_ferry_folders()
{
    local store
    store=$(_ferry_store_args)
    ferry folders ${store:+"$store"} 2>/dev/null | awk '
        NR == 1 { next }
        {
            match($0, /^ */); depth = RLENGTH / 2 - 1
            name = substr($0, RLENGTH + 1); sub(/ \(-?[0-9]+\)$/, "", name)
            path[depth] = name; line = path[0]
            for (i = 1; i <= depth; i++) line = line "/" path[i]
            print line
        }'
}

# The profile names "ferry detect" lists for the filter FILTER.
_ferry_profiles()
{
    ferry detect 2>/dev/null | awk -v filter="$1" '
        /^[^ ]/ { current = $1; next }
        current == filter && /^ +profile / {
            sub(/^ +profile /, ""); sub(/ \(default\): .*$/, ""); sub(/: .*$/, ""); print
        }'
}

# Sets COMPREPLY to the values of option $1 that begin with $2, one a word.
_ferry_values()
{
    local IFS=$'\n'
    case $1 in
        --store) COMPREPLY=($(compgen -d -- "$2")) ;;
        --report|--password-file|--ca-file) COMPREPLY=($(compgen -f -- "$2")) ;;
        --state) COMPREPLY=($(compgen -d -- "$2")) ;;
        # An address, a number: nothing to offer.
        --imap|--timeout|--jobs|--shard) COMPREPLY=() ;;
        --into) COMPREPLY=($(compgen -W "$(_ferry_folders)" -- "$2")) ;;
        --profile) COMPREPLY=($(compgen -W "$(_ferry_profiles "${COMP_WORDS[2]}")" -- "$2")) ;;
        --remove-duplicates) COMPREPLY=($(compgen -W "content message-id" -- "$2")) ;;
        --labels) COMPREPLY=($(compgen -W "copies one" -- "$2")) ;;
        --layout) COMPREPLY=($(compgen -W "skiff maildir++ fs" -- "$2")) ;;
        *) return 1 ;;
    esac
    return 0
}

_ferry()
{
    local cur prev command option
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "import migrate detect filters folders help --help --version" -- "$cur"))
        return
    fi
    # An option's value: "--into X" or "--into=X"; bash may have split the "=" off
    # into a word of its own.
    if [ "$cur" = "=" ]; then
        _ferry_values "$prev" "" && return
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 3 ]; then
        _ferry_values "${COMP_WORDS[COMP_CWORD-2]}" "$cur" && return
    elif [[ $cur == --*=* ]]; then
        option=${cur%%=*}
        if _ferry_values "$option" "${cur#*=}"; then
            COMPREPLY=("${COMPREPLY[@]/#/$option=}")
            return
        fi
    elif [[ $prev == --@(store|into|report|layout|imap|password-file|ca-file|timeout|jobs|shard|state) ]] || { [ "$prev" = --profile ] && [[ $cur != -* ]]; }; then
        _ferry_values "$prev" "$cur" && return
    fi
    # The options that take a value are offered with their "=".
    case $command in
        import)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--store= --into= --remove-duplicates --follow-links --report= --dry-run --resume --restart --profile --include-imap-cache --layout= --labels= --json --imap= --password-file= --ca-file= --insecure --map-special-use --timeout= --help" -- "$cur"))
            elif [ "$COMP_CWORD" -eq 2 ]; then
                # The ids are the lines of "ferry filters" that do not start with a blank.
                local ids
                ids=$(ferry filters 2>/dev/null | awk '/^[^ ]/ { print $1 }')
                COMPREPLY=($(compgen -W "$ids" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        detect|filters)
            COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
            ;;
        folders)
            COMPREPLY=($(compgen -W "--store= --imap= --password-file= --ca-file= --insecure --timeout= --json --help" -- "$cur"))
            ;;
        migrate)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--jobs= --shard= --resume --state= --remove-duplicates --json --ca-file= --insecure --map-special-use --timeout= --help" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        help)
            COMPREPLY=($(compgen -W "import migrate detect filters folders help json --json" -- "$cur"))
            ;;
    esac
    # "--store=" waits for its value, with no blank after it.
    if [ ${#COMPREPLY[@]} -eq 1 ] && [[ ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
}
complete -o filenames -F _ferry ferry
