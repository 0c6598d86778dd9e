// do_nothing: a program that only starts and ends, linked statically, for bench/run.sh: the
// file-base utility of scenario 13, started by KoBrim and by the least mover alike.
int main() { return 0; }
