"""Stand-in for the host chart module (demo only)."""
