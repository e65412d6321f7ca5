function () {
    this.focus();
}
