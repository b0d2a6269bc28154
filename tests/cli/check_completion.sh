#!/usr/bin/env bash
# Runs the bash completion of dbf2ext-cli as bash would on a Tab, in a scratch folder of sample files,
# and checks what it offers; then gives each word it offers for an option to the program, which must
# take it. Usage: check_completion.sh COMPLETION_FILE DBF2EXT_CLI
set -uo pipefail
completion_file=$1
program=$2
bash_completion=${BASH_COMPLETION_SCRIPT:-/usr/share/bash-completion/bash_completion}
if [ ! -r "$bash_completion" ]; then
    echo "bash-completion is not installed ($bash_completion); scripts/install-deps.sh installs it" >&2
    exit 1
fi
# shellcheck source=/dev/null
source "$bash_completion"
# shellcheck source=/dev/null
source "$completion_file"
if [ "$(complete -p dbf2ext-cli 2>/dev/null)" != "complete -F _dbf2ext_cli dbf2ext-cli" ]; then
    echo "the completion file does not register _dbf2ext_cli for dbf2ext-cli" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/files" "$scratch/files/sub"
ln -s "$(realpath "$program")" "$scratch/bin/dbf2ext-cli"
PATH=$scratch/bin:$PATH
cd "$scratch/files" || exit 1
touch -- a.dbf B.DBF c.txt dbfnot -x.dbf sub/d.dbf

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Prints, one a line and sorted, what the completion offers for LINE with the cursor at its end. Words
# are split as bash splits them: at blanks, and "=" after an option is a word of its own.
offers() {
    local line=$1 word
    local -a blank_split words=()
    read -ra blank_split <<<"$line"
    for word in "${blank_split[@]}"; do
        if [[ $word == -*=* ]]; then
            words+=("${word%%=*}" "=" "${word#*=}")
            [ -z "${words[-1]}" ] && unset 'words[-1]'
        else
            words+=("$word")
        fi
    done
    [[ $line == *' ' ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _dbf2ext_cli "${words[0]}" "${words[COMP_CWORD]}" "${words[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# line | what it must offer, exactly (blank: nothing)
while IFS='|' read -r line expected; do
    line=${line%"${line##*[! ]}"}
    line=${line/% TAB/ }
    expected=$(tr -s ' ' '\n' <<<"$expected" | sed '/^$/d' | LC_ALL=C sort)
    got=$(offers "$line")
    [ "$got" = "$expected" ] || fail "'$line' offers [${got//$'\n'/ }], expected [${expected//$'\n'/ }]"
done <<'EOF'
dbf2ext-cli --mo                       | --mode
dbf2ext-cli --typed                    | --typed --typed-charset --typed-script --typed-table
dbf2ext-cli --ke                       | --keep-deleted
dbf2ext-cli --mode TAB                 | none ansi-oem oem-ansi
dbf2ext-cli -m a                       | ansi-oem
dbf2ext-cli --mode=o                   | oem-ansi
dbf2ext-cli --names TAB                | legal quote keep
dbf2ext-cli --names=q                  | quote
dbf2ext-cli --typed --dialect TAB      | 1 3
dbf2ext-cli --charset WIN125           | WIN1250 WIN1251 WIN1252 WIN1253 WIN1254 WIN1255 WIN1256 WIN1257 WIN1258
dbf2ext-cli --charset dos86            | dos860 dos861 dos862 dos863 dos864 dos865 dos866 dos869
dbf2ext-cli --charset o                | omit octets
dbf2ext-cli --charset=iso8859_1        | iso8859_1 iso8859_13
dbf2ext-cli --charset utf              |
dbf2ext-cli TAB                        | a.dbf B.DBF sub
dbf2ext-cli --quiet TAB                | a.dbf B.DBF sub
dbf2ext-cli --mode none TAB            | a.dbf B.DBF sub
dbf2ext-cli --data TAB                 | -x.dbf a.dbf B.DBF c.txt dbfnot sub
dbf2ext-cli -s c                       | c.txt
dbf2ext-cli a.dbf --typed-script d     | dbfnot
dbf2ext-cli --records-per-block TAB    |
dbf2ext-cli --table TAB                |
dbf2ext-cli -- -                       | -x.dbf
dbf2ext-cli sub/                       | sub/d.dbf
EOF

# The option names follow the program's --help: every name offered is one it prints, and these are there.
help=$(dbf2ext-cli --help)
all_options=$(offers "dbf2ext-cli -")
for option in -h --help -m --mode -n --records-per-block -d --data -s --script -q --quiet -t --table \
    --charset --names --info --typed-script --typed --typed-table --keep-deleted --dialect --version; do
    grep -qxF -- "$option" <<<"$all_options" || fail "'dbf2ext-cli -' does not offer $option"
done
while IFS= read -r option; do
    grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$help" || fail "offers $option, which --help does not name"
done <<<"$all_options"
[ "$(sort -u <<<"$all_options" | wc -l)" -eq "$(wc -l <<<"$all_options")" ] || fail "offers an option twice"
# Called by its path, the completion reads that program's --help.
[ "$(offers "$scratch/bin/dbf2ext-cli --mo")" = "--mode" ] || fail "the program given by its path is not read"

# Every word offered for an option is one the program takes: anything but 64, its usage error, for an
# empty source. The words it refuses show that the check can fail.
takes() {
    if [[ " $* " == *" --typed "* ]]; then
        # --info refuses the typed script's options: an empty source is refused by the run instead.
        dbf2ext-cli "$@" -q a.dbf >/dev/null 2>&1
    else
        dbf2ext-cli "$@" --info a.dbf >/dev/null 2>&1
    fi
    [ $? -ne 64 ]
}
for option in --mode --names --charset; do
    for word in $(offers "dbf2ext-cli $option ") $(offers "dbf2ext-cli $option W"); do
        takes "$option" "$word" || fail "dbf2ext-cli refuses $option $word, which the completion offers"
    done
done
for word in $(offers "dbf2ext-cli --typed --dialect "); do
    takes --typed --dialect "$word" || fail "dbf2ext-cli refuses --dialect $word, which the completion offers"
done
# Firebird 3 has 42 single-byte sets; NONE is also the rule none.
[ "$(offers "dbf2ext-cli --charset " | wc -l)" -eq 44 ] || fail "--charset does not offer its 44 words"
for refused in "--charset UTF8" "--mode oem" "--names upper" "--typed --dialect 2"; do
    # shellcheck disable=SC2086
    takes $refused && fail "dbf2ext-cli takes $refused; the check above cannot tell"
done

[ "$failures" -eq 0 ] || exit 1
echo "completion: all cases passed"
