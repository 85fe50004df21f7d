// Placeholder entry; the command line arrives with the catalogue subcommand.
int main() { return 0; }
