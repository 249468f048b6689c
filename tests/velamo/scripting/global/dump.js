// The native-pointer dump: case-insensitive class order.
const held = [testing.bound(1), testing.bound(0), testing.bound(2)];
jsb.dumpNativePtrToSeObjectMap("ignored");
