/* Loaded (LD_PRELOAD) into test peers that lower their own priority: minidlna
 * sets its scanner to nice 15, and on a loaded machine the scanner then gets
 * next to no processor time, so a test waited minutes for a scan of a few
 * files. Here the peer's setpriority() succeeds and changes nothing. */
int setpriority(int which, unsigned int who, int prio)
{
    (void)which;
    (void)who;
    (void)prio;
    return 0;
}
