# Bash completion for ferry: commands, filter ids and options.
_ferry()
{
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "import migrate detect filters folders help --help --version" -- "$cur"))
        return
    fi
    case $prev in
        --store|--into|--state)
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        --password-file|--ca-file|--report)
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --layout)
            COMPREPLY=($(compgen -W "skiff maildir++ fs" -- "$cur"))
            return
            ;;
        --imap|--timeout|--jobs|--shard)
            return
            ;;
    esac
    case $command in
        import)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--store --into --remove-duplicates --follow-links --report --dry-run --resume
                    --restart --profile --include-imap-cache --layout --json --imap --password-file --ca-file --insecure
                    --map-special-use --timeout --help" -- "$cur"))
            elif [ "$COMP_CWORD" -eq 2 ]; then
                # The ids are the lines of "ferry filters" that do not start with a blank.
                local ids
                ids=$(ferry filters 2>/dev/null | awk '/^[^ ]/ { print $1 }')
                COMPREPLY=($(compgen -W "$ids" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        detect)
            COMPREPLY=($(compgen -W "--json --help" -- "$cur"))
            ;;
        folders)
            COMPREPLY=($(compgen -W "--store --imap --password-file --ca-file --insecure --timeout --help" -- "$cur"))
            ;;
        migrate)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--jobs --shard --resume --state --remove-duplicates --json --ca-file
                    --insecure --map-special-use --timeout --help" -- "$cur"))
            else
                COMPREPLY=($(compgen -f -- "$cur"))
            fi
            ;;
        help)
            COMPREPLY=($(compgen -W "import migrate detect filters folders help" -- "$cur"))
            ;;
    esac
}
complete -o filenames -F _ferry ferry
