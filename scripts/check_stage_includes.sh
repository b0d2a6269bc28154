#!/bin/bash
# Fails when a stage folder of the core includes the run (the headers at the top of src/core other than the
# shared texts and the progress interface) or, for files/ and source/, a later stage; text/ serves them all.
set -u
core="$(cd "$(dirname "$0")/../src/core" && pwd)"
status=0
for file in "$core"/*/*.h "$core"/*/*.cpp; do
    stage="$(basename "$(dirname "$file")")"
    while IFS= read -r header; do
        case "$header" in
        messages.h | progress.h | text/*) ;;
        */*)
            folder="${header%%/*}"
            if [[ ($stage == files && $folder != files) ||
                ($stage == source && $folder != source && $folder != files) ]]; then
                echo "${file#"$core"/} includes $header, a later stage"
                status=1
            fi
            ;;
        *)
            echo "${file#"$core"/} includes $header, which lies above its folder"
            status=1
            ;;
        esac
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
exit $status
