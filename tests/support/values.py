"""Values of our own making that misbehave, for the tests of bad arguments and bad host answers."""


class Explosive:
    """A value whose every conversion and comparison raises."""

    def _boom(self, *args):
        raise ArithmeticError("explosive")

    __float__ = __int__ = __index__ = __bool__ = __round__ = _boom
    __lt__ = __le__ = __gt__ = __ge__ = __eq__ = _boom
    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = _boom
    __hash__ = object.__hash__

    def __repr__(self):  # test ids must not carry an address
        return "Explosive()"
