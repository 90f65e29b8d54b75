"""What several test files share: fakes, fixtures' helpers and the sanitized leak check."""
