"""Stand-in for the host application module; imported at load only."""
