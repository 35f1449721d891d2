# bash completion for quorvel-insights and quorvel-riderize
#
# Load it with:  source <(quorvel-insights completion bash)
# It relies on the bash-completion package for splitting the command line.
#
# The tool answers for itself: the script runs the command the user typed
# with the hidden request command, the words before the cursor and the word
# being completed, and reads one candidate per line, "value", or "value",
# a tab and a description. A request that fails (no container engine on the
# PATH, for one) offers nothing, and nothing ever falls back to file names.

__quorvel_insights_request=__complete

__quorvel_insights_complete() {
    local cur words cword
    if declare -F _comp_get_words >/dev/null 2>&1; then
        _comp_get_words -n =: cur words cword
    elif declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur words cword
    else
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]}
    fi
    COMPREPLY=()

    local tool=${words[0]}
    [[ $tool == "~/"* ]] && tool=$HOME/${tool#"~/"}
    local reply
    reply=$("$tool" "$__quorvel_insights_request" "${words[@]:1:cword-1}" "$cur" 2>/dev/null) || return 0

    local -a values=() descriptions=()
    local line
    while IFS= read -r line; do
        [[ -n $line ]] || continue
        values+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
        else
            descriptions+=("")
        fi
    done <<<"$reply"
    ((${#values[@]})) || return 0

    # Readline replaces only the part of the word after its last "=" or ":"
    # (when those break words), so the candidates lose what comes before.
    local breaks=${COMP_WORDBREAKS//[^=:]/}
    if [[ -n $breaks && $cur == *["$breaks"]* ]]; then
        local head=${cur%"${cur##*["$breaks"]}"}
        local i
        for i in "${!values[@]}"; do
            values[i]=${values[i]#"$head"}
        done
    fi

    # Descriptions only when bash is about to list the candidates; a single
    # candidate, or one being inserted, must be the bare value.
    if ((${#values[@]} > 1)) && [[ ${COMP_TYPE:-9} != 9 && ${COMP_TYPE:-9} != 37 ]]; then
        local width=0 value i
        for value in "${values[@]}"; do
            ((${#value} > width)) && width=${#value}
        done
        for i in "${!values[@]}"; do
            if [[ -n ${descriptions[i]} ]]; then
                local entry
                printf -v entry '%-*s  (%s)' "$width" "${values[i]}" "${descriptions[i]}"
                if ((${COLUMNS:-0} > 20 && ${#entry} > ${COLUMNS:-0} - 1)); then
                    entry="${entry:0:COLUMNS-4}...)"
                fi
                COMPREPLY+=("$entry")
            else
                COMPREPLY+=("${values[i]}")
            fi
        done
        return 0
    fi
    COMPREPLY=("${values[@]}")
}

complete -F __quorvel_insights_complete quorvel-insights quorvel-riderize
