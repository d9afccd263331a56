// kelvara: the bank's latest foreign-exchange listed rates as a text table.
int main() { return 0; }
