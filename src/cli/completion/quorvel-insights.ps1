$qrRequest = '__complete'
