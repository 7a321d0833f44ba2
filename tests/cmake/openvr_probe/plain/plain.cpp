// A program that does not use OpenVR.
int main() {
    return 0;
}
