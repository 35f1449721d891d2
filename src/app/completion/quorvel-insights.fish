# fish completion for quorvel-insights and quorvel-riderize
#
# Load it with:  quorvel-insights completion fish | source
#
# The tool answers for itself: the script runs the command the user typed
# with the hidden request command, the words before the cursor and the word
# being completed, and reads one candidate per line, "value", or "value", a
# tab and a description (the form fish takes as it is). A request that fails
# (no container engine on the PATH, for one) offers nothing, and nothing ever
# falls back to file names.

function __quorvel_insights_candidates
    set -l request __complete
    set -l words (commandline -opc)
    set -l tool $words[1]
    set -e words[1]
    if string match -q -- '~/*' $tool
        set tool $HOME/(string sub -s 3 -- $tool)
    end
    set -l reply ($tool $request $words (commandline -ct) 2>/dev/null)
    or return 0
    string join \n -- $reply
end

complete -c quorvel-insights -f -a '(__quorvel_insights_candidates)'
complete -c quorvel-riderize -f -a '(__quorvel_insights_candidates)'
