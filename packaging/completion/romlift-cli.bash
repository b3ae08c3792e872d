# bash completion for romlift-cli: commands, options, port names and files.
# Port names come from `romlift-cli ports`, run in the current folder, so the COM names
# mapped by ./Romlift.ini and the USB serial devices present are offered.

_romlift_cli_ports()
{
    "$1" ports 2>/dev/null | awk '{ print $1 }'
}

_romlift_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="load verify read erase ports"
    local options="--port --flash --sram --quiet --retries --format --force --baud --no-check --unchecked --require-checked --full --no-compress --compress --help --version"
    # Several boards at once.
    options+=" --ports --all-ports --yes --json"
    COMPREPLY=()

    case $prev in
        --port)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(_romlift_cli_ports "${COMP_WORDS[0]}")" -- "$cur"))
            return ;;
        --format)
            COMPREPLY=($(compgen -W "raw hex srec elf" -- "$cur"))
            return ;;
        --ports | --json)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --baud)
            COMPREPLY=($(compgen -W "115200 230400 460800" -- "$cur"))
            return ;;
        --retries | --base | --upper | --length)
            return ;;  # a number
    esac

    # The command given so far, if any; options may stand before or after it.
    local i cmd=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --port | --ports | --json | --format | --retries | --base | --upper | --length | --baud) ((i++)) ;;
            -*) ;;
            *) cmd=${COMP_WORDS[i]}; break ;;
        esac
    done

    if [[ $cur == -* ]]; then
        case $cmd in
            load | verify) options+=" --base" ;;
            read) options+=" --base --length" ;;
            erase) options+=" --base --upper --chip" ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    elif [[ $cmd != ports && $cmd != erase ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F _romlift_cli romlift-cli
