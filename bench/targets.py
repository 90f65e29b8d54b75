"""The targets a bench checks: each check's line ends in "ok" or "MISSED", and the bench names
the missed ones at its end and exits 1."""


class Targets:
    def __init__(self):
        self.missed = []

    def verdict(self, ok, what):
        """"ok" or "MISSED" for the check `what`, which is kept when missed."""
        if not ok:
            self.missed.append(what)
        return "ok" if ok else "MISSED"

    def exit_status(self):
        if self.missed:
            print(f"targets missed: {', '.join(self.missed)}")
        return 1 if self.missed else 0
