// main of an image that only carries routines for the firmware test harness: the harness
// calls the routines one by one, and the image itself waits for ever.
int main()
{
    for (;;) {}
}
