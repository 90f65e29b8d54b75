"""Stand-in for the host application module (demo only)."""
