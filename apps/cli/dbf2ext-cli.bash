# bash completion for dbf2ext-cli                                  -*- shell-script -*-
# The option names come from the program's own --help each time, so they follow the program; only the
# words some options take are listed here, and the tests check each against the program.

# Reads `$1 --help` into the caller's arrays: every option name into options, and the names of the
# options that take a value into valued. An option line starts with its names ("-m,--mode"); a value
# follows them after one space, a description after two.
_dbf2ext_cli_read_help()
{
    local line names rest name
    local pattern='^[[:space:]]+(-[[:alnum:]-]+(,[[:space:]]?-[[:alnum:]-]+)*)(.*)$'
    while IFS= read -r line; do
        [[ $line =~ $pattern ]] || continue
        names=${BASH_REMATCH[1]} rest=${BASH_REMATCH[3]}
        for name in ${names//,/ }; do
            options+=("$name")
            [[ $rest =~ ^[\ =][^[:space:]] ]] && valued+=("$name")
        done
    done < <(LC_ALL=C "$1" --help 2>/dev/null)
}

# The character sets --charset takes: its three rules and Firebird's single-byte sets (NONE is the rule
# none). The program reads them in any case; they are offered in the case the word was begun in.
_dbf2ext_cli_charsets()
{
    local sets='auto none omit ascii cyrl dos437 dos737 dos775 dos850 dos852 dos857 dos858 dos860 dos861
        dos862 dos863 dos864 dos865 dos866 dos869 iso8859_1 iso8859_13 iso8859_2 iso8859_3 iso8859_4
        iso8859_5 iso8859_6 iso8859_7 iso8859_8 iso8859_9 koi8r koi8u next octets tis620 win1250 win1251
        win1252 win1253 win1254 win1255 win1256 win1257 win1258'
    [[ $cur == *[[:upper:]]* && $cur != *[[:lower:]]* ]] && sets=${sets^^}
    mapfile -t COMPREPLY < <(compgen -W "$sets" -- "$cur")
}

# Offers the dBASE files and the folders for a source; before --, none whose name starts with -, which the
# program would read as an option.
_dbf2ext_cli_sources()
{
    _filedir dbf
    [[ ${1-} == after-dashes ]] && return
    local -a kept=()
    local name
    for name in "${COMPREPLY[@]}"; do
        [[ $name == -* ]] || kept+=("$name")
    done
    COMPREPLY=("${kept[@]}")
}

_dbf2ext_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _dbf2ext_cli_sources after-dashes
            return
        fi
    done

    local -a options=() valued=()
    _dbf2ext_cli_read_help "$1"

    local option
    for option in "${valued[@]}"; do
        [[ $prev == "$option" ]] || continue
        case $prev in
            -m | --mode) mapfile -t COMPREPLY < <(compgen -W 'none ansi-oem oem-ansi' -- "$cur") ;;
            --names) mapfile -t COMPREPLY < <(compgen -W 'legal quote keep' -- "$cur") ;;
            --dialect) mapfile -t COMPREPLY < <(compgen -W '1 3' -- "$cur") ;;
            --charset) _dbf2ext_cli_charsets ;;
            # a number or a table's name: nothing to offer
            -n | --records-per-block | -t | --table | --typed-table) ;;
            *) _filedir ;;
        esac
        return
    done
    $split && return

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
        return
    fi
    _dbf2ext_cli_sources
} &&
    complete -F _dbf2ext_cli dbf2ext-cli

# ex: filetype=sh
