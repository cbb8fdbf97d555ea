// Nothing: a library made only of the static archive linked into it whole,
// to check that the archive and the rows below it resolve every symbol.
