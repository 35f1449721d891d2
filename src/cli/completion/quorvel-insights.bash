# bash completion for quorvel-insights
qr_request=__complete
