# PowerShell completion for quorvel-insights and quorvel-riderize
#
# Load it with:  quorvel-insights completion powershell | Out-String | Invoke-Expression
#
# The tool answers for itself: the script runs the command the user typed
# with the hidden request command, the words before the cursor and the word
# being completed, and reads one candidate per line, "value", or "value", a
# tab and a description. A request that fails (no container engine on the
# PATH, for one) offers nothing, and nothing ever falls back to file names.

Register-ArgumentCompleter -Native -CommandName 'quorvel-insights', 'quorvel-riderize' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $request = '__complete'
    $elements = $commandAst.CommandElements
    $tool = $elements[0].Extent.Text
    if ($tool.StartsWith('~/')) { $tool = Join-Path $HOME $tool.Substring(2) }

    # The words before the one being completed, as typed.
    $words = @()
    foreach ($element in ($elements | Select-Object -Skip 1)) {
        if ($element.Extent.StartOffset -ge $cursorPosition) { break }
        if ($wordToComplete -ne '' -and $element.Extent.EndOffset -ge $cursorPosition) { break }
        $words += $element.Extent.Text
    }
    $words += $wordToComplete

    # Before 7.3, PowerShell drops empty arguments to native programs.
    if ($PSVersionTable.PSVersion -lt [version]'7.3') {
        $words = $words | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } }
    }

    $reply = & $tool $request @words 2>$null
    if ($LASTEXITCODE -ne 0) { return }

    foreach ($line in $reply) {
        if ($line -eq '') { continue }
        $value, $description = $line -split "`t", 2
        if (-not $description) { $description = $value }
        $text = $value
        if ($value -match '[\s''"`$;&|(){}]') { $text = "'" + ($value -replace "'", "''") + "'" }
        [System.Management.Automation.CompletionResult]::new($text, $value, 'ParameterValue', $description)
    }
}
