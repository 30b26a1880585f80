// replaced by the stand-in core
