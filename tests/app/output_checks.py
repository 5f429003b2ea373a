"""The checks of the scripts that read the example's outputs: each records
whether it held, and the report prints the failed ones and the count."""


class Checks:
    def __init__(self):
        self.count = 0
        self.failures = []

    def __call__(self, condition, text):
        self.count += 1
        if not condition:
            self.failures.append(text)

    def report(self):
        """Prints the failed checks and the count; the exit status of the script."""
        for text in self.failures:
            print("FAILED:", text)
        print(f"checks: {self.count}, failed: {len(self.failures)}")
        return 1 if self.failures else 0
