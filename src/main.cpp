// Entry point placeholder; the shell replaces it.
int main() { return 0; }
